import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useApp } from "../store";
import { deferred, installFakeCore, settle, type FakeCore } from "../testkit";
import { authSession } from "./AuthSession";
import { SignInDialog } from "./SignInDialog";

let core: FakeCore;
const actions = {
  signIn: vi.fn(async () => {}),
  signUp: vi.fn(async () => {}),
  signInWithGoogle: vi.fn(async () => {}),
  setServerUrl: vi.fn(async () => {}),
};

function offerGoogle(google: boolean) {
  vi.spyOn(authSession.api, "getAuthMethods").mockResolvedValue({ emailPassword: true, google });
}

beforeEach(() => {
  core = installFakeCore({ "plugin:app|version": "0.1.11" });
  Object.values(actions).forEach((a) => a.mockReset().mockResolvedValue(undefined));
  useApp.setState({ serverUrl: "https://a.test", authStatus: "signed-out", authError: null, ...actions } as never);
});
afterEach(() => {
  cleanup();
  core.uninstall();
  vi.restoreAllMocks();
});

const authError = () => useApp.getState().authError;
const submitButton = () => document.querySelector<HTMLButtonElement>(".auth-form button[type=submit]")!;

async function open(props: Partial<Parameters<typeof SignInDialog>[0]> = {}) {
  const onClose = vi.fn();
  render(<SignInDialog onClose={onClose} {...props} />);
  await act(settle);
  return onClose;
}

describe("SignInDialog", () => {
  it("without Google on the server: no button, no divider, no hint", async () => {
    offerGoogle(false);
    useApp.setState({ authError: "Invalid email or password" });
    await open();
    expect(screen.queryByRole("button", { name: /Continue with Google/ })).toBeNull();
    expect(screen.queryByText("or")).toBeNull();
    expect(screen.getByText("Invalid email or password")).toBeTruthy();
    expect(screen.queryByText(/First joined with Google/)).toBeNull();
  });

  it("with Google: the button, the divider, and the hint after a password failure", async () => {
    offerGoogle(true);
    useApp.setState({ authError: "INVALID EMAIL OR PASSWORD" });
    await open();
    expect(screen.getByRole("button", { name: "Continue with Google" })).toBeTruthy();
    expect(screen.getByText("or")).toBeTruthy();
    expect(
      screen.getByText("First joined with Google? That account has no password — use “Continue with Google” above."),
    ).toBeTruthy();
  });

  it("submits the trimmed e-mail and the untrimmed password, and empties the password", async () => {
    offerGoogle(false);
    await open();
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "  ann@x.test " } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: " secret pw " } });
    fireEvent.submit(submitButton().closest("form")!);
    await act(settle);
    expect(actions.signIn).toHaveBeenCalledWith("ann@x.test", " secret pw ");
    expect((screen.getByLabelText("Password") as HTMLInputElement).value).toBe("");
  });

  it("sign-up mode names the account and keeps what was typed", async () => {
    offerGoogle(false);
    await open({ initialMode: "sign-up" });
    expect(screen.getByRole("heading", { name: "Create your account" })).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: " Ann " } });
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "ann@x.test" } });
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("ann@x.test");
    fireEvent.click(screen.getByRole("button", { name: "Sign up" }));
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "12345678" } });
    fireEvent.submit(screen.getByRole("button", { name: "Create account" }).closest("form")!);
    await act(settle);
    expect(actions.signUp).toHaveBeenCalledWith("Ann", "ann@x.test", "12345678");
  });

  it("a Google failure of the latest attempt is shown; a cancelled attempt's is not", async () => {
    offerGoogle(true);
    await open();
    const first = deferred<void>();
    actions.signInWithGoogle.mockReturnValueOnce(first.promise);
    fireEvent.click(screen.getByRole("button", { name: "Continue with Google" }));
    expect(screen.getByText("Waiting for your browser…")).toBeTruthy();
    expect(submitButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await act(async () => {
      first.reject(new Error("Google sign-in timed out"));
      await settle();
    });
    expect(authError()).toBeNull();
    actions.signInWithGoogle.mockRejectedValueOnce("Google sign-in failed: access_denied");
    fireEvent.click(screen.getByRole("button", { name: "Continue with Google" }));
    await act(settle);
    expect(authError()).toBe("Google sign-in failed: access_denied");
    expect(screen.getByRole("button", { name: "Continue with Google" })).toBeTruthy();
  });

  it("an attempt that ends after the server was switched shows nothing", async () => {
    offerGoogle(true);
    await open();
    const attempt = deferred<void>();
    actions.signInWithGoogle.mockReturnValueOnce(attempt.promise);
    fireEvent.click(screen.getByRole("button", { name: "Continue with Google" }));
    await act(async () => {
      useApp.setState({ serverUrl: "https://b.test" });
      await settle();
    });
    expect(screen.queryByText("Waiting for your browser…")).toBeNull();
    await act(async () => {
      attempt.reject(new Error("invalid code"));
      await settle();
    });
    expect(authError()).toBeNull();
    expect(document.querySelector(".auth-error")).toBeNull();
  });

  it("asks the server for its sign-in methods again when the address changes", async () => {
    const methods = vi.spyOn(authSession.api, "getAuthMethods").mockResolvedValueOnce({ emailPassword: true, google: true });
    await open();
    expect(screen.getByRole("button", { name: "Continue with Google" })).toBeTruthy();
    methods.mockResolvedValueOnce({ emailPassword: true, google: false });
    await act(async () => {
      useApp.setState({ serverUrl: "https://b.test" });
      await settle();
    });
    expect(methods).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("button", { name: "Continue with Google" })).toBeNull();
  });

  it("calls onSignedIn once signed in; Escape and the backdrop close", async () => {
    offerGoogle(false);
    const onSignedIn = vi.fn();
    const onClose = await open({ onSignedIn });
    act(() => useApp.setState({ authStatus: "signed-in" }));
    expect(onSignedIn).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(document.querySelector(".modal-backdrop")!);
    fireEvent.click(document.querySelector(".auth-dialog")!);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
