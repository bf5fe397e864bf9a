/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_MESHLO_API_BASE?: string;
}
