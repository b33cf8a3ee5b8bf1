import { afterEach, describe, expect, it, vi } from "vitest";
import { configureVaultLayoutParts, loadVaultLayoutParts, resetVaultLayoutParts } from "./vaultLayoutParts";

afterEach(() => resetVaultLayoutParts());

describe("the vault layout's parts", () => {
  it("load once however often they are asked for", async () => {
    const loader = vi.fn(async () => ({}));
    configureVaultLayoutParts(loader);
    await Promise.all([loadVaultLayoutParts(), loadVaultLayoutParts()]);
    await loadVaultLayoutParts();
    expect(loader).toHaveBeenCalledTimes(1);
  });

  it("a failed load is logged and the layout still shows", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    configureVaultLayoutParts(() => Promise.reject(new Error("chunk missing")));
    await expect(loadVaultLayoutParts()).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith("[shell] the vault layout's parts failed to load", expect.any(Error));
    error.mockRestore();
  });
});
