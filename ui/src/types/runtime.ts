// The agent runtime's status record, held as received.
export interface HermesRuntimeStatus {
  installed?: boolean;
  missing?: boolean;
  configuredPath?: string;
  pathSource?: string;
  resolvedPath?: string;
  wslDistro?: string;
  currentVersion?: string;
  latestVersion?: string;
  updateAvailable?: boolean;
  installing?: boolean;
  lastCheckedAt?: string;
  lastError?: string;
  canStart?: boolean;
  fixAction?: string;
  rollbackAvailable?: boolean;
  releaseUrl?: string;
  installAssetName?: string;
  hermesUpdateCheck?: string;
}
