// The vault settings page the account menu opens. It arrives with the vault
// settings work; until one is registered the menu leaves its row out.
import type { ComponentType } from "react";

export interface VaultSettingsPageProps {
  onClose(): void;
  onRequestSignIn(): void;
  initialTab?: string;
}

let page: ComponentType<VaultSettingsPageProps> | null = null;

export function registerVaultSettingsPage(component: ComponentType<VaultSettingsPageProps> | null): void {
  page = component;
}

export const vaultSettingsPage = () => page;
