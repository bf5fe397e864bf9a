// One entry of the chat log.
export type ChatRole = "user" | "assistant" | "tool" | "error";

export interface ChatEntry {
  id: string;
  role: ChatRole;
  content: string;
  toolName?: string;
  createdAt: number;
}
