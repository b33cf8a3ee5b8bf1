import { act, cleanup, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, settle } from "../testkit";
import { LegalView } from "./LegalView";

const NOTICES = { license: "Apache text", notice: "NOTICE text", fontLicense: "Be Vietnam Pro — SIL Open Font License 1.1\n====" };
const INTRO =
  "Corvelle is built on open-source software. The notices below are read from this installation itself, so they are exactly the ones that shipped with the version you are running.";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const sections = () =>
  [...document.querySelectorAll(".legal-notices > .legal-section")].map((s) => [
    s.querySelector(".subhead")?.textContent,
    s.querySelector("pre.legal-text")?.textContent,
  ]);

describe("LegalView", () => {
  it("shows loading, then the three notices under their headings", async () => {
    const core = installFakeCore();
    render(<LegalView />);
    expect(screen.getByText(INTRO)).toBeTruthy();
    expect(screen.getByText("Loading notices…")).toBeTruthy();
    await act(async () => core.next("read_legal_notices").resolve(NOTICES));
    expect(screen.queryByText("Loading notices…")).toBeNull();
    expect(screen.getByText(INTRO)).toBeTruthy();
    expect(sections()).toEqual([
      ["Attribution and notices", NOTICES.notice],
      ["Apache License 2.0", NOTICES.license],
      ["Bundled typefaces — SIL Open Font License 1.1", NOTICES.fontLicense],
    ]);
    expect(core.callsOf("read_legal_notices")).toHaveLength(1);
  });

  it.each([
    ["the core's message", "legal: bundled resource NOTICE is missing or unreadable at /x/NOTICE: No such file", "legal: bundled resource NOTICE is missing or unreadable at /x/NOTICE: No such file"],
    ["an error's message", new Error("the native bridge is not available"), "the native bridge is not available"],
  ])("on failure shows %s as an alert", async (_, error, message) => {
    const core = installFakeCore();
    render(<LegalView />);
    await act(async () => core.next("read_legal_notices").reject(error));
    expect(screen.getByRole("alert").textContent).toBe(`Couldn't read the bundled legal notices: ${message}`);
    expect(screen.queryByText("Loading notices…")).toBeNull();
    expect(sections()).toEqual([]);
  });

  it("drops an answer that arrives after the view has gone", async () => {
    const errors = vi.spyOn(console, "error");
    const core = installFakeCore();
    const { unmount } = render(<LegalView />);
    unmount();
    await act(async () => core.next("read_legal_notices").resolve(NOTICES));
    await settle();
    expect(errors).not.toHaveBeenCalled();
    expect(document.body.textContent).toBe("");
  });

  it("a read from an earlier showing that answers late does not replace the current one", async () => {
    // StrictMode shows the view, takes it away and shows it again: two reads.
    const core = installFakeCore();
    render(
      <StrictMode>
        <LegalView />
      </StrictMode>,
    );
    const [gone, current] = core.pending("read_legal_notices");
    expect(current).toBeDefined();
    await act(async () => current.reject("legal: cannot resolve bundled resource LICENSE: no resource directory"));
    await act(async () => gone.resolve(NOTICES));
    expect(screen.getByRole("alert").textContent).toContain("cannot resolve bundled resource LICENSE");
    expect(sections()).toEqual([]);
  });

  it("reads the notices afresh each time it is shown", async () => {
    const core = installFakeCore({ read_legal_notices: NOTICES });
    const first = render(<LegalView />);
    await act(settle);
    first.unmount();
    render(<LegalView />);
    await act(settle);
    expect(core.callsOf("read_legal_notices")).toHaveLength(2);
    expect(sections()).toHaveLength(3);
  });
});
