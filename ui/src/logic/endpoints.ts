// The maker's API base address: the native build's value, handed to the bundle at build time.
export const API_BASE: string = import.meta.env.VITE_MESHLO_API_BASE ?? "";
export const MANAGED_RELAY_URL = `${API_BASE}/api/v1/meshlo/hermes/openai/v1`;
