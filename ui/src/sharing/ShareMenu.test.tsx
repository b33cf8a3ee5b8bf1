import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dismissToast, getToasts } from "../components/toast";
import { ApiError } from "../server";
import { useApp } from "../store";
import { deferred, settle, type Deferred } from "../testkit";
import { ShareMenu, type PublicLinkApi } from "./ShareMenu";

const COPIED_MS = 1600;

const SESSION = { user: { id: "u1", name: "Ada", email: "ada@example.org", image: null }, activeOrganizationId: "org 1" };
const PUBLIC = "https://team.example/p/tok-1";

// A server whose answers are given per call, or held when `held` is set.
function publicLinks() {
  const calls: string[][] = [];
  let link: { url: string } | null = null;
  const held: Record<string, Array<Deferred<unknown>>> = {};
  const answers: Record<string, (doc: string) => unknown> = {
    getPublicLink: () => link,
    createPublicLink: () => (link = { url: PUBLIC }),
    revokePublicLink: () => void (link = null),
  };
  const call = (name: string) => (doc: string) => {
    calls.push([name, doc]);
    if (held[name]) {
      const d = deferred();
      held[name]!.push(d);
      return d.promise;
    }
    return Promise.resolve().then(() => answers[name]!(doc));
  };
  const api = {
    getPublicLink: call("getPublicLink"),
    createPublicLink: call("createPublicLink"),
    revokePublicLink: call("revokePublicLink"),
  } as PublicLinkApi;
  return {
    api,
    calls,
    setLink: (url: string | null) => void (link = url ? { url } : null),
    answer: (name: string, fn: (doc: string) => unknown) => void (answers[name] = fn),
    hold: (name: string): Array<Deferred<unknown>> => (held[name] = []),
  };
}

let server: ReturnType<typeof publicLinks>;
let copies: string[];
let copyWorks: boolean;
const copy = async (text: string) => {
  copies.push(text);
  return copyWorks;
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  server = publicLinks();
  copies = [];
  copyWorks = true;
  act(() => useApp.setState({ session: SESSION, serverUrl: "https://team.example/base/" }));
});
afterEach(() => {
  cleanup();
  act(() => useApp.setState({ session: null }));
  for (const t of getToasts()) dismissToast(t.id);
  vi.useRealTimers();
});

const flush = () => act(() => settle());
const toasts = () => getToasts().map((t) => [t.text, t.tone]);
const button = () => screen.getByRole("button", { name: "Copy a link to this note" });
const menu = () => screen.queryByRole("menu");
const item = (name: RegExp) => screen.getByRole("menuitem", { name });
const mount = (docId = "doc/1") => render(<ShareMenu docId={docId} api={server.api} copy={copy} />);
async function openMenu() {
  fireEvent.click(button());
  await flush();
}

describe("the share menu", () => {
  it("shows nothing while no organisation is active", () => {
    act(() => useApp.setState({ session: { ...SESSION, activeOrganizationId: null } }));
    mount();
    expect(document.querySelector(".share-btn")).toBeNull();
  });

  it("copies the private link of the active organisation and the note, then closes with a mark for 1.6 s", async () => {
    mount();
    await openMenu();
    expect(button().className).toBe("icon-btn share-btn active");
    fireEvent.click(item(/Copy private link/));
    await flush();
    expect(copies).toEqual(["https://team.example/base/open/note/org%201/doc%2F1"]);
    expect(toasts()).toEqual([["Link copied — anyone on your team with access can open it", "success"]]);
    expect(menu()).toBeNull();
    expect(button().className).toBe("icon-btn share-btn copied");
    act(() => vi.advanceTimersByTime(COPIED_MS));
    expect(button().className).toBe("icon-btn share-btn");
  });

  it("a refused copy of the private link says so and keeps the menu", async () => {
    copyWorks = false;
    mount();
    await openMenu();
    fireEvent.click(item(/Copy private link/));
    await flush();
    expect(toasts()).toEqual([["Couldn't copy the link", "error"]]);
    expect(menu()).not.toBeNull();
  });

  it("asks for the public link at every opening and offers Disable only while there is one", async () => {
    mount();
    await openMenu();
    expect(screen.queryByRole("menuitem", { name: /Disable public link/ })).toBeNull();
    fireEvent.click(button());
    server.setLink(PUBLIC);
    await openMenu();
    expect(item(/Disable public link/)).toBeTruthy();
    expect(server.calls.filter(([n]) => n === "getPublicLink")).toEqual([
      ["getPublicLink", "doc/1"],
      ["getPublicLink", "doc/1"],
    ]);
    // a failed look-up counts as none
    server.answer("getPublicLink", () => Promise.reject(new Error("offline")));
    fireEvent.click(button());
    await openMenu();
    expect(screen.queryByRole("menuitem", { name: /Disable public link/ })).toBeNull();
  });

  it("creates and copies a public link; while it runs the item is busy", async () => {
    server.hold("createPublicLink");
    mount();
    await openMenu();
    fireEvent.click(item(/Copy public link/));
    expect((item(/Copy public link/) as HTMLButtonElement).disabled).toBe(true);
    expect(item(/Copy public link/).querySelector(".spinner, [class*=spinner]")).not.toBeNull();
  });

  it("copies a new public link, closing with the toast", async () => {
    mount();
    await openMenu();
    fireEvent.click(item(/Copy public link/));
    await flush();
    expect(copies).toEqual([PUBLIC]);
    expect(toasts()).toEqual([["Public link copied — anyone with this link can view this note", "success"]]);
    expect(menu()).toBeNull();
  });

  it("when the clipboard refuses the public link, shows it as an item that copies it", async () => {
    copyWorks = false;
    mount();
    await openMenu();
    fireEvent.click(item(/Copy public link/));
    await flush();
    const fallback = document.querySelector(".share-fallback-url") as HTMLElement;
    expect(menu()).not.toBeNull();
    expect([fallback.title, fallback.textContent]).toEqual(["Copy the public link", `${PUBLIC}Copy`]);
    // the new link can be disabled from here too
    expect(item(/Disable public link/)).toBeTruthy();

    fireEvent.click(fallback);
    await flush();
    expect(toasts()).toEqual([["Couldn't copy the link", "error"]]);
    copyWorks = true;
    fireEvent.click(fallback);
    await flush();
    expect(toasts().at(-1)).toEqual(["Public link copied — anyone with this link can view this note", "success"]);
    expect(fallback.querySelector(".menu-hint")).toBeNull();
    act(() => vi.advanceTimersByTime(COPIED_MS));
    expect(fallback.querySelector(".menu-hint")?.textContent).toBe("Copy");
  });

  it.each([
    ["create", /Copy public link/, new ApiError(403, "This note is private — share it with the team first"), "This note is private — share it with the team first"],
    ["create", /Copy public link/, new Error("fetch failed: ECONNREFUSED 10.0.0.1"), "Couldn't create the public link"],
    ["disable", /Disable public link/, new ApiError(404, "No public link"), "No public link"],
    ["disable", /Disable public link/, new TypeError("Load failed"), "Couldn't disable the public link"],
  ])("a failed %s shows %s", async (action, name, error, text) => {
    server.setLink(PUBLIC);
    server.answer(action === "create" ? "createPublicLink" : "revokePublicLink", () => Promise.reject(error));
    mount();
    await openMenu();
    fireEvent.click(item(name));
    await flush();
    expect(toasts()).toEqual([[text, "error"]]);
    expect(copies).toEqual([]);
  });

  it("disables the public link and forgets it", async () => {
    server.setLink(PUBLIC);
    mount();
    await openMenu();
    fireEvent.click(item(/Disable public link/));
    await flush();
    expect(server.calls.at(-1)).toEqual(["revokePublicLink", "doc/1"]);
    expect(toasts()).toEqual([["Public link disabled — the old link no longer works", "success"]]);
    expect(screen.queryByRole("menuitem", { name: /Disable public link/ })).toBeNull();
  });

  it("a new note resets the menu, and a late answer about the old note is dropped", async () => {
    const held = server.hold("getPublicLink");
    const view = mount("doc-a");
    await openMenu();
    view.rerender(<ShareMenu docId="doc-b" api={server.api} copy={copy} />);
    expect(menu()).toBeNull();
    await openMenu();
    held[0]!.resolve({ url: "https://team.example/p/of-a" });
    await flush();
    expect(screen.queryByRole("menuitem", { name: /Disable public link/ })).toBeNull();
    held[1]!.resolve(null);
    await flush();
    expect(screen.queryByRole("menuitem", { name: /Disable public link/ })).toBeNull();
  });

  it("closes on Escape and on a press outside", async () => {
    mount();
    await openMenu();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(menu()).toBeNull();
    await openMenu();
    fireEvent.pointerDown(menu()!);
    expect(menu()).not.toBeNull();
    fireEvent.pointerDown(document.body);
    expect(menu()).toBeNull();
  });
});
