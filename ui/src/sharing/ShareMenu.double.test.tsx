// The share menu over the real server client and the team-server double.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { dismissToast, getToasts } from "../components/toast";
import { ServerClient } from "../server";
import { doubleInstalled, startDouble, type RunningDouble } from "../server/testDouble";
import { useApp } from "../store";
import { ShareMenu } from "./ShareMenu";

let srv: RunningDouble;
let client: ServerClient;
let orgId: string;
let openDoc: string;
let privateDoc: string;
let copies: string[];
const copy = async (text: string) => (copies.push(text), true);
const toasts = () => getToasts().map((t) => [t.text, t.tone]);

async function until<T>(probe: () => T, what: string, ms = 5000): Promise<NonNullable<T>> {
  const end = Date.now() + ms;
  for (;;) {
    const v = probe();
    if (v) return v as NonNullable<T>;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await act(() => new Promise((r) => setTimeout(r, 25)));
  }
}

describe.skipIf(!doubleInstalled)("the share menu against the double", () => {
  beforeAll(async () => {
    srv = await startDouble({ allowedOrigins: [window.location.origin] });
    const { state } = srv;
    const owner = await state.createUser({ name: "Ada", email: "ada@example.test", password: "correct horse battery" });
    const org = state.createOrganization(owner.id, { name: "Team", slug: "team" });
    orgId = org.id;
    const vault = state.createVault(org.id, { name: "Team Notes" });
    openDoc = state.createNote(vault, { relPath: "open.md", title: "Open" }, owner.id).docId;
    await state.setNoteText(openDoc, "# Open\n\nfor everyone");
    privateDoc = state.createNote(vault, { relPath: "private.md", title: "Private" }, owner.id).docId;
    client = new ServerClient({ baseUrl: srv.url, token: state.createSession(owner.id).token });
    // denied to the team and open to its author: a private note
    await client.createShare({ resourceType: "file", resourceId: privateDoc, permission: "denied", principalType: "org" });
    await client.createShare({ resourceType: "file", resourceId: privateDoc, permission: "edit", principalType: "user", principalId: owner.id });
    act(() => useApp.setState({ session: { user: { id: owner.id, name: "Ada", email: "ada@example.test", image: null }, activeOrganizationId: orgId }, serverUrl: srv.url }));
  });
  afterAll(() => srv?.stop());
  afterEach(() => {
    cleanup();
    for (const t of getToasts()) dismissToast(t.id);
  });

  const button = () => screen.getByRole("button", { name: "Copy a link to this note" });
  const item = (name: RegExp) => screen.queryByRole("menuitem", { name });

  it("publishes a note, whose link the double serves, and disables it again", async () => {
    copies = [];
    render(<ShareMenu docId={openDoc} api={client} copy={copy} />);
    fireEvent.click(button());
    fireEvent.click(item(/Copy public link/)!);
    await until(() => copies.length === 1, "the copied link");
    const answer = await fetch(copies[0]!);
    expect([answer.status, await answer.text()]).toEqual([200, "# Open\n\nfor everyone"]);

    fireEvent.click(button());
    await until(() => item(/Disable public link/), "the Disable item");
    fireEvent.click(item(/Disable public link/)!);
    await until(() => toasts().length === 2, "the second toast");
    expect(toasts()[1]).toEqual(["Public link disabled — the old link no longer works", "success"]);
    expect(await client.getPublicLink(openDoc)).toBeNull();
    expect((await fetch(copies[0]!)).status).toBe(404);
  });

  it("copies the private link under the server's address", async () => {
    copies = [];
    render(<ShareMenu docId={privateDoc} api={client} copy={copy} />);
    fireEvent.click(button());
    fireEvent.click(item(/Copy private link/)!);
    await until(() => copies.length === 1, "the copied link");
    expect(copies[0]).toBe(`${srv.url}/open/note/${encodeURIComponent(orgId)}/${encodeURIComponent(privateDoc)}`);
  });

  it("shows the server's refusal to publish a private note as it is", async () => {
    copies = [];
    render(<ShareMenu docId={privateDoc} api={client} copy={copy} />);
    fireEvent.click(button());
    fireEvent.click(item(/Copy public link/)!);
    await until(() => toasts().length === 1, "the toast");
    expect(toasts()).toEqual([["A private note can't be published", "error"]]);
    expect(copies).toEqual([]);
  });
});
