import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, expect, it, vi } from "vitest";
import { useApp } from "../store";
import { ShareDialog, type ShareApi } from "./ShareDialog";

afterEach(cleanup);

const member = (userId: string, name: string) => ({ userId, role: "member", user: { name, email: `${userId}@x` } });

function setup(api: Partial<ShareApi> = {}) {
  useApp.setState({
    members: [member("me", "Me"), member("u2", "Bea"), member("u3", "")],
    session: { user: { id: "me", name: "Me", email: "me@x", image: null }, activeOrganizationId: "o" },
  });
  const fake: ShareApi = {
    listShares: vi.fn(async () => []),
    createShare: vi.fn(async () => ({})),
    revokeShare: vi.fn(async () => {}),
    ...api,
  };
  const onClose = vi.fn();
  render(<ShareDialog target={{ resourceType: "folder", resourceId: "F1", title: "Plans" }} onClose={onClose} api={fake} />);
  return { fake, onClose };
}

it("never offers the signed-in user and shares with the chosen member", async () => {
  const { fake } = setup();
  const options = screen.getAllByRole("option").map((o) => o.textContent);
  expect(options).toEqual(["Bea", "u3@x", "view", "edit"]);
  await screen.findByText("Not shared with anyone yet.");
  await userEvent.click(screen.getByRole("button", { name: "Share" }));
  expect(fake.createShare).toHaveBeenCalledWith({ resourceType: "folder", resourceId: "F1", principalId: "u2", permission: "view" });
  expect(fake.listShares).toHaveBeenCalledTimes(2);
});

it("lists shares with revoke, and shows a failure in the dialog", async () => {
  const { fake } = setup({
    listShares: vi.fn(async () => [{ id: "s1", permission: "edit" as const, principalId: "u2" }]),
    revokeShare: vi.fn(async () => {
      throw new Error("Forbidden");
    }),
  });
  await screen.findByText("Bea", { selector: ".share-name" });
  await userEvent.click(screen.getByRole("button", { name: "Revoke" }));
  await waitFor(() => expect(screen.getByText("Forbidden").className).toBe("auth-error"));
  expect(fake.revokeShare).toHaveBeenCalledWith("s1");
});

it("closes on the backdrop but not on clicks inside", async () => {
  const { onClose } = setup();
  await userEvent.click(screen.getByText("People with access"));
  expect(onClose).not.toHaveBeenCalled();
  await userEvent.click(document.querySelector(".modal-backdrop")!);
  expect(onClose).toHaveBeenCalledTimes(1);
});
