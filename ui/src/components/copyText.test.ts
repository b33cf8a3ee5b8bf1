// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type RecordedCall } from "../commands/testBridge";
import { copyText } from "./copyText";

type Outcome = "ok" | "fail";
type Copy = "true" | "false" | "throws";

let webWrite: ReturnType<typeof vi.fn>;
let execCommand: ReturnType<typeof vi.fn>;
let calls: RecordedCall[];
let areaText: string | null;

function arrange(native: Outcome | "absent", web: Outcome | "absent", copy: Copy) {
  if (native === "absent") {
    delete globalThis.__CORVELLE_IPC__;
    calls = [];
  } else {
    calls = installFakeBridge(() => {
      if (native === "fail") throw "write_text: clipboard unavailable";
      return null;
    }).calls;
  }
  webWrite = vi.fn(async () => {
    if (web === "fail") throw new DOMException("denied", "NotAllowedError");
  });
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: web === "absent" ? undefined : { writeText: webWrite },
  });
  areaText = null;
  execCommand = vi.fn((command: string) => {
    const area = document.querySelector("textarea");
    areaText = area ? `${area.value}|${area.readOnly}|${area.style.position}|${area.style.left}` : null;
    if (copy === "throws") throw new Error("not allowed");
    return command === "copy" && copy === "true";
  });
  Object.defineProperty(document, "execCommand", { configurable: true, value: execCommand });
}

beforeEach(() => {
  delete globalThis.__CORVELLE_IPC__;
});
afterEach(() => {
  delete globalThis.__CORVELLE_IPC__;
});

describe("copyText", () => {
  it.each([
    // native, web, copy command → result, web tried, copy command tried
    ["ok", "ok", "true", true, false, false],
    ["fail", "ok", "true", true, true, false],
    ["absent", "ok", "true", true, true, false],
    ["fail", "fail", "true", true, true, true],
    ["fail", "absent", "true", true, false, true],
    ["fail", "fail", "false", false, true, true],
    ["fail", "fail", "throws", false, true, true],
    ["absent", "absent", "throws", false, false, true],
  ] as const)("native %s, web %s, copy command %s → %s", async (native, web, copy, result, webTried, copyTried) => {
    arrange(native, web, copy);
    await expect(copyText("päste ✓")).resolves.toBe(result);
    if (native !== "absent") expect(calls).toEqual([{ command: "plugin:clipboard-manager|write_text", args: { text: "päste ✓" } }]);
    expect(webWrite.mock.calls).toEqual(webTried ? [["päste ✓"]] : []);
    expect(execCommand.mock.calls).toEqual(copyTried ? [["copy"]] : []);
    if (copyTried) expect(areaText).toBe("päste ✓|true|fixed|-9999px");
    // The text area never stays behind.
    expect(document.querySelector("textarea")).toBeNull();
  });
});
