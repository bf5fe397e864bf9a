// The agent's status as the native side reports it.
export type AgentState =
  "stopped" | "starting" | "running" | "error" | "missing_binary" | "missing_key" | "unsupported_provider" | "config_error" | "mcp_error";

export interface AgentStatus {
  state: AgentState;
  message?: string;
}
