import { describe, expect, it } from "vitest";
import { ApiError } from "../../server/apiError";
import { pullRetryDelay, registrationWillRetry } from "./pullRetry";

describe("pullRetryDelay", () => {
  const half = () => 0;
  it.each([
    ["a failed load, the socket up", new TypeError("Load failed"), 0, true, 500],
    ["the third in a row", new TypeError("Load failed"), 2, true, 2000],
    ["a server error, capped", new ApiError(503, "unavailable", null), 9, true, 15_000],
    ["the socket away: its return pulls", new TypeError("Load failed"), 0, false, null],
    ["a refusal", new ApiError(403, "forbidden", null), 0, true, null],
  ])("%s", (_, error, failures, socketUp, expected) => {
    expect(pullRetryDelay(error, failures, socketUp, half)).toBe(expected);
  });
});

describe("registrationWillRetry", () => {
  it.each([
    ["a note the server could not be reached for", [{ kind: "note", reason: "Load failed" }], true],
    ["a folder the server failed", [{ kind: "folder", reason: "503: unavailable" }], true],
    ["a refused note", [{ kind: "note", reason: "403: root is frozen" }], false],
    ["an orphan left on disk", [{ kind: "orphan", reason: "left on disk" }], false],
    ["nothing failed", [], false],
  ] as const)("%s: %s", (_, failures, expected) => {
    expect(registrationWillRetry(failures)).toBe(expected);
  });
});
