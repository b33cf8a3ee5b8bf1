// The Profile tab: the user's display name and picture.
import { useEffect, useRef, useState } from "react";
import { Avatar } from "../components";
import { useApp } from "../store";
import { messageOf } from "../store/accountContext";
import { profileChanged, profileSave } from "./profileRules";
import "./account.css";

const SAVED_MS = 2500;

export function ProfileTab() {
  const session = useApp((s) => s.session);
  const updateProfile = useApp((s) => s.updateProfile);
  const user = session?.user ?? null;
  const [name, setName] = useState(user?.name ?? "");
  const [image, setImage] = useState(user?.image ?? "");
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // the fields follow the session whenever its values change
  useEffect(() => {
    setName(user?.name ?? "");
    setImage(user?.image ?? "");
  }, [user?.name, user?.image]);

  useEffect(() => () => void (savedTimer.current && clearTimeout(savedTimer.current)), []);

  if (!user) return null;

  const changed = profileChanged({ name, image }, user);
  const save = async () => {
    const outcome = profileSave({ name, image });
    setSaved(false);
    if (!outcome.ok) {
      setError(outcome.error);
      return;
    }
    setError(null);
    setSaving(true);
    try {
      await updateProfile({ name: outcome.name, image: outcome.image });
      setSaved(true);
      if (savedTimer.current) clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => setSaved(false), SAVED_MS);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="profile-tab">
      <div className="profile-hero">
        <Avatar label={name.trim() || user.email} image={image.trim() || null} />
        <div className="profile-hero-text">
          <div className="profile-hero-name">{user.name || "—"}</div>
          <div className="profile-hero-email muted">{user.email}</div>
        </div>
      </div>
      <label className="account-field">
        <span className="account-field-label">Display name</span>
        <input value={name} placeholder="Your name" onChange={(e) => setName(e.currentTarget.value)} />
      </label>
      <label className="account-field">
        <span className="account-field-label">Avatar image URL</span>
        <input
          value={image}
          placeholder="https://…/photo.jpg"
          spellCheck={false}
          onChange={(e) => setImage(e.currentTarget.value)}
        />
        <span className="account-field-hint muted">
          Paste a link to a photo. Leave blank to use your generated character avatar.
        </span>
      </label>
      <label className="account-field">
        <span className="account-field-label">Email</span>
        <input value={user.email} disabled readOnly />
      </label>
      <div className="account-actions">
        <button type="button" className="primary" disabled={saving || !changed} onClick={save}>
          Save changes
        </button>
        {saved && <span className="account-saved">Saved.</span>}
      </div>
      {error && <div className="auth-error">{error}</div>}
    </div>
  );
}
