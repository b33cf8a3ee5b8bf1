// The team server's HTTP API: the client, its failures and the record readers.
export { ApiError, errorText, isApiError } from "./apiError";
export { newClientId } from "./clientId";
export { APP_DISPLAY_NAME, DEFAULT_SERVER_URL, serverUrlOrDefault, trimTrailingSlashes } from "./defaults";
export * from "./records";
export { ServerClient } from "./ServerClient";
export { noteSyncUrl, socketRefusal, vaultSyncUrl } from "./syncUrls";
export { recordingFetch, type RecordedRequest, type ScriptedAnswer } from "./recordingFetch";
export type { BlobUpload, FetchImpl, RequestOptions, RequestResult, ServerClientOptions } from "./ServerClient";
