import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ApiError } from "../server";
import { useApp } from "../store";
import type { Member } from "../store/types";
import { settle, type FakeCore } from "../testkit";
import { MembersTab } from "./MembersTab";
import { member, resetScreen, screenWithFakes, signIn } from "./screenKit";

const ORGS = [
  { id: "o1", name: "Team" },
  { id: "o2", name: "Other" },
];
const TEAM = [member("own", "Olga", "owner"), member("adm", "Arno", "admin"), member("mem", "Mia", "member")];
const props = (canManage: boolean) => ({ isSynced: true, canManage, activeOrgName: "Team", onClose() {}, onRequestSignIn() {} });

let core: FakeCore | undefined;
afterEach(() => {
  cleanup();
  resetScreen(core);
  core = undefined;
});

async function renderAs(me: Member, { invitations = [] as object[], code = "K7MPX2RA" } = {}) {
  const fakes = screenWithFakes();
  core = fakes.core;
  const { server } = fakes;
  const members = [...TEAM.filter((m) => m.userId !== me.userId), me];
  server.organizations = ORGS.map((o) => ({ ...o }));
  server.answer("listMembers", () => members);
  server.answer("listInvitations", () => invitations);
  server.answer("getJoinCode", () => code);
  signIn({ user: { id: me.userId, name: me.user.name, email: me.user.email }, orgs: ORGS, activeOrgId: "o1", members, syncEnabled: true });
  render(<MembersTab {...props(me.role !== "member")} />);
  await act(() => settle());
  return server;
}

const rowOf = (name: string) =>
  [...document.querySelectorAll(".member-list .member-row")].find((r) => r.querySelector(".member-name")?.textContent?.startsWith(name)) as HTMLElement;
// what each row offers: a picker (its label), a Remove button, or the role as text
const offers = () =>
  [...document.querySelectorAll(".members-section:not(.invited) .member-row")].map((r) => {
    const name = r.querySelector(".member-name")!.textContent;
    const picker = r.querySelector("[aria-haspopup=menu]")?.getAttribute("aria-label");
    const remove = [...r.querySelectorAll("button")].some((b) => b.textContent === "Remove");
    const text = r.querySelector("span.member-role")?.textContent;
    return `${name}: ${picker ? "picker" : text}${remove ? " +remove" : ""}`;
  });

describe("Members tab", () => {
  it.each([
    ["owner", member("me", "Ada", "owner"), ["Olga: owner", "Arno: picker +remove", "Mia: picker +remove", "Ada (you): owner"]],
    ["admin", member("me", "Ada", "admin"), ["Olga: owner", "Arno: admin", "Mia: picker +remove", "Ada (you): admin"]],
    ["member", member("me", "Ada", "member"), ["Olga: owner", "Arno: admin", "Mia: member", "Ada (you): member"]],
  ])("as %s, offers role pickers and Remove only where allowed", async (_, me, want) => {
    const server = await renderAs(me);
    expect(screen.getByText("In this vault (4)")).toBeTruthy();
    expect(offers()).toEqual(want);
    const manages = me.role !== "member";
    expect(!!screen.queryByText("K7MPX2RA")).toBe(manages);
    expect(!!screen.queryByRole("textbox", { name: "E-mail address" })).toBe(manages);
    // a member's tab never asks for the code
    expect(server.callsOf("getJoinCode").length > 0).toBe(manages);
  });

  it("lists the pending invitations with their role", async () => {
    await renderAs(member("me", "Ada", "owner"), {
      invitations: [
        { id: "i1", email: "new@example.test", role: "admin", status: "pending" },
        { id: "i2", email: "old@example.test", role: "member", status: "accepted" },
      ],
    });
    const invited = document.querySelector(".members-section.invited")!;
    expect(within(invited as HTMLElement).getByText("Invited — awaiting response")).toBeTruthy();
    expect([...invited.querySelectorAll(".member-row")].map((r) => r.textContent)).toEqual(["new@example.testadmin · pending"]);
  });

  it("invites with the trimmed address and the chosen role, and empties the field; a refusal keeps it", async () => {
    const server = await renderAs(member("me", "Ada", "owner"));
    const field = screen.getByRole("textbox", { name: "E-mail address" }) as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    fireEvent.click(screen.getByRole("button", { name: "Invite role" }));
    fireEvent.click(screen.getByRole("menuitemradio", { name: /admin/ }));
    server.answer("inviteMember", () => {
      throw new ApiError(409, "That person is already invited");
    });
    fireEvent.change(field, { target: { value: "  bo@example.test " } });
    await act(async () => fireEvent.submit(field.form!));
    await act(() => settle());
    expect(document.querySelector(".invite-error")?.textContent).toBe("That person is already invited");
    expect(field.value.trim()).toBe("bo@example.test");
    server.answer("inviteMember", () => ({}));
    await act(async () => fireEvent.submit(field.form!));
    await act(() => settle());
    expect(server.callsOf("inviteMember").at(-1)).toEqual([{ email: "bo@example.test", role: "admin", organizationId: "o1" }]);
    expect(field.value).toBe("");
    expect(document.querySelector(".invite-error")).toBeNull();
  });

  it("Remove asks to confirm; its refusal and a role change's refusal each show in their own line", async () => {
    const server = await renderAs(member("me", "Ada", "owner"));
    server.answer("removeMember", () => {
      throw new ApiError(403, "You can't remove this member");
    });
    server.answer("updateMemberRole", () => {
      throw new ApiError(403, "You can't change this role");
    });
    fireEvent.click(within(rowOf("Mia")).getByRole("button", { name: "Remove" }));
    fireEvent.click(within(rowOf("Mia")).getByRole("button", { name: "Cancel" }));
    expect(server.callsOf("removeMember")).toEqual([]);
    fireEvent.click(within(rowOf("Mia")).getByRole("button", { name: "Remove" }));
    await act(async () => fireEvent.click(within(rowOf("Mia")).getByRole("button", { name: "Confirm" })));
    await act(() => settle());
    expect(server.callsOf("removeMember")).toEqual([["o1", "mem"]]);
    expect(document.querySelector(".remove-error")?.textContent).toBe("You can't remove this member");

    const held = server.hold("updateMemberRole");
    fireEvent.click(screen.getByRole("button", { name: "Change role of Arno" }));
    await act(async () => fireEvent.click(screen.getByRole("menuitemradio", { name: /member/ })));
    // one role change at a time
    expect((screen.getByRole("button", { name: "Change role of Mia" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => held[0]!.reject(new ApiError(403, "You can't change this role")));
    expect(server.callsOf("updateMemberRole")).toEqual([["o1", "adm", "member"]]);
    expect(document.querySelector(".role-error")?.textContent).toBe("You can't change this role");
    expect(document.querySelector(".remove-error")?.textContent).toBe("You can't remove this member");
  });

  it("drops a join code that arrives after a switch and shows the new vault's", async () => {
    const fakes = screenWithFakes();
    core = fakes.core;
    const held = fakes.server.hold("getJoinCode");
    const me = member("me", "Ada", "owner");
    signIn({ user: { id: "me", name: "Ada", email: me.user.email }, orgs: ORGS, activeOrgId: "o1", members: [me], syncEnabled: true });
    render(<MembersTab {...props(true)} />);
    await act(() => settle());
    expect(held.length).toBe(1);
    act(() => useApp.setState({ session: { user: { id: "me", name: "Ada", email: me.user.email, image: null }, activeOrganizationId: "o2" } }));
    await act(() => settle());
    expect(held.length).toBe(2);
    await act(async () => held[0]!.resolve("OLDTEAM1"));
    expect(screen.queryByText("OLDTEAM1")).toBeNull();
    await act(async () => held[1]!.resolve("OTHER002"));
    expect(screen.getByText("OTHER002")).toBeTruthy();
  });

  it("copies the code and reads “Copied ✓” for a moment; a failed read hides the row", async () => {
    await renderAs(member("me", "Ada", "owner"));
    const copy = screen.getByRole("button", { name: "Copy" });
    await act(async () => fireEvent.click(copy));
    await waitFor(() => expect(copy.textContent).toBe("Copied ✓"));
    expect(core!.callsOf("plugin:clipboard-manager|write_text").map((c) => c.args)).toEqual([{ text: "K7MPX2RA" }]);
    expect(copy.textContent).toBe("Copied ✓");
    await act(() => new Promise((r) => setTimeout(r, 1600)));
    expect(copy.textContent).toBe("Copy");

    cleanup();
    resetScreen(core);
    const fakes = screenWithFakes();
    core = fakes.core;
    fakes.server.answer("getJoinCode", () => {
      throw new ApiError(500, "no code");
    });
    signIn({ user: { id: "me", name: "Ada", email: "a@x.test" }, orgs: ORGS, activeOrgId: "o1", members: [member("me", "Ada", "owner")], syncEnabled: true });
    render(<MembersTab {...props(true)} />);
    await act(() => settle());
    expect(screen.queryByText("Join code")).toBeNull();
    expect(screen.getByRole("textbox", { name: "E-mail address" })).toBeTruthy();
  });
});
