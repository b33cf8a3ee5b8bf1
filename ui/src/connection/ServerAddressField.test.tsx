import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, settle, type FakeCore } from "../testkit";
import { ServerAddressField } from "./ServerAddressField";

// Sockets that open or are refused as the test says, on the next turn.
let socketFate: (url: string) => "open" | "refused" = () => "open";
class FakePageSocket {
  private listeners: Record<string, Array<(e: { code?: number }) => void>> = {};
  constructor(url: string) {
    const fate = socketFate(url);
    setTimeout(() => {
      if (fate === "open") this.emit("open");
      else {
        this.emit("error");
        this.emit("close", { code: 1006 });
      }
    }, 0);
  }
  addEventListener(type: string, l: (e: { code?: number }) => void) {
    (this.listeners[type] ??= []).push(l);
  }
  private emit(type: string, e: { code?: number } = {}) {
    this.listeners[type]?.forEach((l) => l(e));
  }
  close() {}
}

const healthy = (version = "0.1.11") => ({
  kind: "ok",
  latencyMs: 7,
  server: { version, migrations: 4, betterAuthUrl: null },
});

let core: FakeCore;
beforeEach(() => {
  socketFate = () => "open";
  vi.stubGlobal("WebSocket", FakePageSocket);
  core = installFakeCore({ "plugin:app|version": "0.1.11", probe_server_health: healthy() });
});
afterEach(() => {
  cleanup();
  core.uninstall();
  vi.unstubAllGlobals();
});

const input = () => screen.getByLabelText("Server address") as HTMLInputElement;
const saveButton = () => screen.getByRole("button", { name: "Save & reconnect" }) as HTMLButtonElement;
const type = (text: string) => fireEvent.change(input(), { target: { value: text } });

describe("ServerAddressField", () => {
  it("focusing the field selects the address in it, so typing replaces it whole", async () => {
    render(<ServerAddressField current="https://srv.test" onCommit={() => {}} />);
    fireEvent.focus(input());
    fireEvent.mouseUp(input());
    expect([input().selectionStart, input().selectionEnd]).toEqual([0, "https://srv.test".length]);
  });

  it("an address without a scheme is rejected and fixed with Add https://", () => {
    render(<ServerAddressField current="https://srv.test" onCommit={() => {}} />);
    type("  notes.example.com ");
    expect(input().getAttribute("aria-invalid")).toBe("true");
    expect(saveButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Add https://" }));
    expect(input().value).toBe("https://notes.example.com");
    expect(screen.queryByRole("button", { name: "Add https://" })).toBeNull();
    expect(saveButton().disabled).toBe(false);
    expect(core.callsOf("probe_server_health")).toHaveLength(0);
  });

  it("plain http to another machine can be neither tested nor saved", () => {
    render(<ServerAddressField current="https://srv.test" onCommit={() => {}} />);
    type("http://192.168.1.20:3010");
    expect(screen.getByText(/^Plain http:\/\/ isn't encrypted/)).toBeTruthy();
    expect(saveButton().disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Test connection" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each(["HTTPS://SRV.test", "https://srv.test/", "https://srv.test"])(
    "typing the current address as %s leaves saving off",
    (typed) => {
      render(<ServerAddressField current="https://srv.test" onCommit={() => {}} />);
      type(typed);
      expect(saveButton().disabled).toBe(true);
    },
  );

  it("a ready server of another version is saved, with the skew warning and no confirmation", async () => {
    core.handle("probe_server_health", healthy("0.4.0"));
    const onCommit = vi.fn();
    render(<ServerAddressField current="https://srv.test" onCommit={onCommit} />);
    await settle(); // the application's version arrives
    type("  https://Other.test/// ");
    fireEvent.click(saveButton());
    await vi.waitFor(() => expect(onCommit).toHaveBeenCalledWith("https://other.test"));
    expect(core.callsOf("probe_server_health")[0]!.args).toEqual({ url: "https://other.test", timeoutMs: 8000 });
    await screen.findByText("That server is running 0.4.0; this app is 0.1.11.");
    expect(screen.queryByText("Connected. The server is reachable and reports itself ready.")).toBeNull();
  });

  it("a ready server of the same version is confirmed", async () => {
    const onCommit = vi.fn();
    render(<ServerAddressField current="https://srv.test" onCommit={onCommit} />);
    type("https://other.test");
    fireEvent.click(saveButton());
    await screen.findByText("Connected. The server is reachable and reports itself ready.");
    expect(screen.getByText("Answered in 7ms")).toBeTruthy();
    expect(onCommit).toHaveBeenCalledTimes(1);
  });

  it("both sockets refused: saved, and the first socket problem explained with its guide link", async () => {
    socketFate = () => "refused";
    const onCommit = vi.fn();
    const onOpenGuide = vi.fn();
    render(<ServerAddressField current="https://srv.test" onCommit={onCommit} onOpenGuide={onOpenGuide} />);
    type("https://other.test");
    fireEvent.click(saveButton());
    await vi.waitFor(() => expect(onCommit).toHaveBeenCalledWith("https://other.test"));
    // the verdict renders on the update after the commit, later under load
    await screen.findByRole("heading", { name: "Connected, but live editing sync is blocked." });
    fireEvent.click(screen.getByRole("button", { name: "How to fix this" }));
    expect(onOpenGuide).toHaveBeenCalledWith("trouble-editing-ws-blocked");
  });

  it("an unreachable server is not saved", async () => {
    core.handle("probe_server_health", { kind: "unreachable", detail: "connection refused" });
    const onCommit = vi.fn();
    render(<ServerAddressField current="https://srv.test" onCommit={onCommit} />);
    type("https://other.test");
    fireEvent.click(saveButton());
    await screen.findByRole("heading", { name: "Couldn't reach that address." });
    expect(onCommit).not.toHaveBeenCalled();
  });

  it("a probe that fails to run says nothing was changed", async () => {
    core.handle("probe_server_health", () => Promise.reject("probe_server_health: build client: no TLS backend"));
    const onCommit = vi.fn();
    render(<ServerAddressField current="https://srv.test" onCommit={onCommit} />);
    type("https://other.test");
    fireEvent.click(screen.getByRole("button", { name: "Test connection" }));
    await screen.findByText(
      "Couldn't run the connection check. Nothing was changed. (probe_server_health: build client: no TLS backend)",
    );
    expect(onCommit).not.toHaveBeenCalled();
  });
});
