// The failure of every team-server answer outside 200-299 (status 0: an
// answer of an unexpected shape). Network failures stay ordinary errors.
export class ApiError extends Error {
  readonly status: number;
  readonly body: unknown;

  constructor(status: number, message: string, body?: unknown) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.body = body;
  }
}

// What an inline error line or a toast shows for any failure.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export const isApiError = (error: unknown, status?: number): error is ApiError =>
  error instanceof ApiError && (status === undefined || error.status === status);
