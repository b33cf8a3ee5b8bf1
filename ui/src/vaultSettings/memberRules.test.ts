import { describe, expect, it } from "vitest";
import { canManageMember, hasRolePicker, memberName } from "./memberRules";

const ME = "me";

describe("canManageMember", () => {
  // [my role, target role, target is me, can manage]
  it.each([
    ["owner", "owner", false, false],
    ["owner", "admin", false, true],
    ["owner", "member", false, true],
    ["owner", "owner", true, false],
    ["admin", "owner", false, false],
    ["admin", "admin", false, false],
    ["admin", "member", false, true],
    ["admin", "admin", true, false],
    ["member", "member", false, false],
    ["member", "admin", false, false],
    ["member", "member", true, false],
  ])("a %s over a %s (self %s): %s", (myRole, targetRole, self, want) => {
    const viewer = { canManage: myRole !== "member", userId: ME, role: myRole };
    expect(canManageMember(viewer, { userId: self ? ME : "other", role: targetRole })).toBe(want);
  });

  it("a role alone grants nothing without canManage, and nobody signed in manages", () => {
    expect(canManageMember({ canManage: false, userId: ME, role: "owner" }, { userId: "x", role: "member" })).toBe(false);
    expect(canManageMember({ canManage: true, userId: null, role: "owner" }, { userId: "x", role: "member" })).toBe(false);
  });

  it("offers the picker only over member and admin; another role is managed but shown as text", () => {
    const owner = { canManage: true, userId: ME, role: "owner" };
    expect(hasRolePicker(owner, { userId: "x", role: "admin" })).toBe(true);
    expect(canManageMember(owner, { userId: "x", role: "guest" })).toBe(true);
    expect(hasRolePicker(owner, { userId: "x", role: "guest" })).toBe(false);
  });
});

it.each([
  [{ userId: "u9", user: { name: "Ada", email: "ada@x.test" } }, "Ada"],
  [{ userId: "u9", user: { name: "", email: "ada@x.test" } }, "ada@x.test"],
  [{ userId: "u9", user: { name: "", email: "" } }, "u9"],
  [{ userId: "u9", user: null }, "u9"],
])("a member is named by name, e-mail, then user id", (m, want) => {
  expect(memberName(m)).toBe(want);
});
