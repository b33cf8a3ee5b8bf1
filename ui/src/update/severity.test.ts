import { describe, expect, it } from "vitest";
import { updateSeverity } from "./severity";

describe("updateSeverity", () => {
  it.each([
    [{}, "1.2.0", "required"],
    [null, "1.2.0", "required"],
    [{ required: false }, "1.2.0", "advisory"],
    [{ required: false, minSupportedVersion: "9.0.0" }, "1.2.0", "advisory"],
    [{ required: "false" }, "1.2.0", "required"],
    [{ required: true, minSupportedVersion: "1.2.0" }, "1.2.0", "advisory"],
    [{ minSupportedVersion: "1.2.0" }, "1.2.0", "advisory"],
    [{ minSupportedVersion: "1.10.0" }, "1.2.0", "required"],
    [{ minSupportedVersion: "not a version" }, "1.2.0", "required"],
    [{ minSupportedVersion: "   " }, "1.2.0", "required"],
    [{ minSupportedVersion: 3 }, "1.2.0", "required"],
  ])("manifest %j on %s is %s", (manifest, installed, want) => {
    expect(updateSeverity(manifest, installed)).toBe(want);
  });
});
