// Views that only some sessions open, loaded when first shown so the start
// of the page parses less.
import { lazy, Suspense, type ComponentProps } from "react";

const LazySignInDialog = lazy(() => import("../auth/SignInDialog").then((m) => ({ default: m.SignInDialog })));
const LazyAccountSettingsPage = lazy(() =>
  import("../settings/AccountSettingsPage").then((m) => ({ default: m.AccountSettingsPage })),
);

type SignInDialogProps = ComponentProps<typeof import("../auth/SignInDialog").SignInDialog>;
type AccountSettingsProps = ComponentProps<typeof import("../settings/AccountSettingsPage").AccountSettingsPage>;

export function SignInDialog(props: SignInDialogProps) {
  return (
    <Suspense fallback={null}>
      <LazySignInDialog {...props} />
    </Suspense>
  );
}

export function AccountSettingsPage(props: AccountSettingsProps) {
  return (
    <Suspense fallback={null}>
      <LazyAccountSettingsPage {...props} />
    </Suspense>
  );
}
