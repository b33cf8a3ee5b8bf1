import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { initialFields, useApp } from "../store";
import { deferred, settle } from "../testkit";
import { JoinRow, NewVaultRow } from "./MenuForms";

const fresh = useApp.getState();
afterEach(() => {
  cleanup();
  act(() => useApp.setState({ ...fresh, ...initialFields("") }, true));
});

const codeInput = () => screen.getByPlaceholderText("Join code, e.g. K7MPX2RA") as HTMLInputElement;

describe("the account menu's join row", () => {
  it("joins once while busy, shows a failure under the row and keeps it open, then closes on success", async () => {
    const answers = [deferred<void>(), deferred<void>()];
    const joinVault = vi.fn(() => answers[joinVault.mock.calls.length - 1]!.promise);
    act(() => useApp.setState({ joinVault }));
    const onDone = vi.fn();
    render(<JoinRow onDone={onDone} />);
    act(() => fireEvent.click(screen.getByRole("menuitem", { name: "Join with code" })));
    act(() => fireEvent.change(codeInput(), { target: { value: "k7mpx2ra" } }));
    expect(codeInput().value).toBe("K7MPX2RA");

    act(() => fireEvent.keyDown(codeInput(), { key: "Enter" }));
    act(() => fireEvent.click(screen.getByRole("button", { name: "Join" })));
    expect(joinVault).toHaveBeenCalledTimes(1);
    expect(joinVault).toHaveBeenCalledWith("K7MPX2RA");

    await act(async () => {
      answers[0]!.reject(new Error("That code has expired"));
      await settle();
    });
    expect(screen.getByText("That code has expired")).toBeTruthy();
    expect(codeInput().value).toBe("K7MPX2RA");
    expect(onDone).not.toHaveBeenCalled();

    act(() => fireEvent.click(screen.getByRole("button", { name: "Join" })));
    expect(screen.queryByText("That code has expired")).toBeNull();
    await act(async () => {
      answers[1]!.resolve();
      await settle();
    });
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("menuitem", { name: "Join with code" })).toBeTruthy();
  });
});

describe("the account menu's new vault row", () => {
  it("cannot create without a name, and Escape closes the row and forgets the name", () => {
    render(<NewVaultRow onDone={() => {}} />);
    act(() => fireEvent.click(screen.getByRole("menuitem", { name: "New vault" })));
    const create = screen.getByRole("button", { name: "Create" }) as HTMLButtonElement;
    const name = () => screen.getByPlaceholderText("Vault name") as HTMLInputElement;
    act(() => fireEvent.change(name(), { target: { value: "   " } }));
    expect(create.disabled).toBe(true);
    act(() => fireEvent.change(name(), { target: { value: "Research" } }));
    expect((screen.getByRole("button", { name: "Create" }) as HTMLButtonElement).disabled).toBe(false);
    act(() => fireEvent.keyDown(name(), { key: "Escape" }));
    act(() => fireEvent.click(screen.getByRole("menuitem", { name: "New vault" })));
    expect(name().value).toBe("");
  });
});
