/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_MESHLO_API_BASE?: string;
  readonly VITE_MESHLO_DOCS_BASE: string;
}
