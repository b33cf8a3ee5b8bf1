import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useApp } from "../store";
import { ConnectionGuide } from "./ConnectionGuide";
import { ConnectionStatusRow } from "./ConnectionStatusRow";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("ConnectionGuide", () => {
  it("opens a problem topic on the trouble page with its section centred", () => {
    const scrolled: Array<[string, unknown]> = [];
    vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation(function (this: Element, arg?: unknown) {
      scrolled.push([this.id, arg]);
    });
    render(<ConnectionGuide initialTopic="trouble-tls" onClose={() => {}} />);
    expect(screen.getByRole("tab", { name: "Something went wrong" }).className).toBe("active");
    expect(screen.getByText("The security certificate wasn't accepted.")).toBeTruthy();
    expect(scrolled).toEqual([["trouble-tls", { block: "center" }]]);
  });

  it("a topic that names no section opens the trouble page from its top", () => {
    const scroll = vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation(() => {});
    render(<ConnectionGuide initialTopic="trouble-nonsense" onClose={() => {}} />);
    expect(screen.getByRole("tab", { name: "Something went wrong" }).className).toBe("active");
    expect(scroll).not.toHaveBeenCalled();
  });

  it.each([
    [undefined, "Use the managed service"],
    ["join", "Join a server someone else runs"],
  ])("topic %j opens %s", (topic, label) => {
    render(<ConnectionGuide initialTopic={topic} onClose={() => {}} />);
    expect(screen.getByRole("tab", { name: label }).getAttribute("aria-selected")).toBe("true");
  });

  it("Escape closes the guide and nothing beneath it", () => {
    const onClose = vi.fn();
    const beneath = vi.fn();
    window.addEventListener("keydown", beneath);
    render(<ConnectionGuide onClose={onClose} />);
    fireEvent.keyDown(screen.getByRole("dialog", { name: "Connection guide" }), { key: "Escape" });
    window.removeEventListener("keydown", beneath);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(beneath).not.toHaveBeenCalled();
  });

  it("a snippet whose copy fails still reads Copy; one that worked reads Copied", async () => {
    const clipboard = { writeText: vi.fn().mockRejectedValueOnce(new Error("denied")).mockResolvedValue(undefined) };
    vi.stubGlobal("navigator", { ...navigator, clipboard });
    document.execCommand = () => false;
    render(<ConnectionGuide initialTopic="advanced" onClose={() => {}} />);
    const [first] = screen.getAllByRole("button", { name: "Copy" });
    fireEvent.click(first!);
    await vi.waitFor(() => expect(clipboard.writeText).toHaveBeenCalledTimes(1));
    await new Promise((r) => setTimeout(r, 0));
    expect(first!.textContent).toBe("Copy");
    fireEvent.click(first!);
    await vi.waitFor(() => expect(first!.textContent).toBe("Copied"));
    vi.unstubAllGlobals();
  });
});

describe("ConnectionStatusRow", () => {
  it.each([
    ["unknown", "Checking…"],
    ["signed-in", "Signed in"],
    ["signed-out", "Signed out"],
  ] as const)("%s reads %s", (authStatus, text) => {
    useApp.setState({ authStatus, serverUrl: "https://srv.test" });
    const { container } = render(<ConnectionStatusRow />);
    expect(container.textContent).toBe(`Currently using https://srv.test · ${text} Local only`);
  });
});
