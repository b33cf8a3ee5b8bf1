// @vitest-environment node
import { expect, it } from "vitest";
import { installFakeBridge } from "../../commands/testBridge";
import { nativeManifest } from "./stateVectorManifest";

it("the native manifest pins its epoch and carries state vectors as bytes", async () => {
  const fake = installFakeBridge(({ command }) =>
    command === "list_yjs_state_vectors" ? [{ docId: "a", stateVector: [1, 2] }] : null,
  );
  const m = nativeManifest(4);
  expect(await m.load()).toEqual([{ docId: "a", stateVector: Uint8Array.from([1, 2]) }]);
  await m.save([["b", Uint8Array.from([3])]]);
  expect(fake.calls).toEqual([
    { command: "list_yjs_state_vectors", args: { expectedEpoch: 4 } },
    { command: "save_yjs_state_vectors", args: { entries: [["b", [3]]], expectedEpoch: 4 } },
  ]);
});
