// The statuses mission control polls: native records, held as received.
export interface McpReadiness {
  id: string;
  status: string;
  reasons: string[];
}
export interface AiConnectionStatus {
  mode?: string | null;
  provider?: string | null;
  label?: string;
  model?: string | null;
  modelAlias?: string | null;
  baseUrl?: string;
  secretName?: string;
  hasRequiredSecret?: boolean;
  oauthConnected?: boolean;
  ready?: boolean;
  lastValidatedAt?: string;
  lastError?: string;
  userFacingMessage?: string;
  canStartDrel?: boolean;
  requiresUserAction?: boolean;
  nextAction?: string;
  endpointReachable?: boolean;
  acknowledgedUnavailable?: boolean;
  // What a local or custom endpoint listed when it was last asked.
  models?: string[];
}

export interface HarlixApiConnectionStatus {
  reachable?: boolean;
  baseUrl?: string;
  healthUrl?: string;
  lastError?: string;
  userFacingMessage?: string;
  nextAction?: string;
}
