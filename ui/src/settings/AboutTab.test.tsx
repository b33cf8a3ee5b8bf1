import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useApp } from "../store";
import { installFakeCore } from "../testkit";
import { AboutTab } from "./AboutTab";

const SESSION = {
  user: { id: "u1", name: "Ada", email: "ada@example.org", image: null },
  activeOrganizationId: null,
};

afterEach(() => {
  cleanup();
  act(() => useApp.setState({ session: null, signOut: undefined } as never));
});

const version = () => document.querySelector(".menu-row .mono")?.textContent;

describe("About tab", () => {
  it("shows the installed version once known, then Legal with the notices, and no Sign out while signed out", async () => {
    const core = installFakeCore({ read_legal_notices: { license: "L", notice: "N", fontLicense: "F" } });
    render(<AboutTab onClose={() => {}} />);
    expect(screen.getByText("Current version")).toBeTruthy();
    expect(version()).toBe("…");
    await act(async () => core.next("plugin:app|version").resolve("0.1.11"));
    expect(version()).toBe("0.1.11");
    expect(screen.getByText("Legal").className).toBe("subhead");
    expect(document.querySelectorAll(".legal-section")).toHaveLength(3);
    expect(screen.queryByText("Sign out")).toBeNull();
  });

  it("signed in, Sign out closes the page first and then signs out", async () => {
    installFakeCore({ "plugin:app|version": "0.1.11", read_legal_notices: { license: "L", notice: "N", fontLicense: "F" } });
    const order: string[] = [];
    act(() => useApp.setState({ session: SESSION, signOut: async () => void order.push("signOut") } as never));
    render(<AboutTab onClose={() => order.push("close")} />);
    const item = screen.getByRole("button", { name: "Sign out" });
    expect(item.className).toBe("menu-item danger");
    await act(async () => fireEvent.click(item));
    expect(order).toEqual(["close", "signOut"]);
  });
});
