// The profile form's rules: when it may be saved, and what a save sends.
export interface ProfileForm {
  name: string;
  image: string;
}

export interface ProfileValues {
  name?: string | null;
  image?: string | null;
}

// An absent value counts as empty.
export function profileChanged(form: ProfileForm, saved: ProfileValues): boolean {
  return form.name.trim() !== (saved.name ?? "").trim() || form.image.trim() !== (saved.image ?? "").trim();
}

export type ProfileSave = { ok: true; name: string; image: string | null } | { ok: false; error: string };

export function profileSave(form: ProfileForm): ProfileSave {
  const name = form.name.trim();
  if (!name) return { ok: false, error: "Name can't be empty." };
  const image = form.image.trim();
  return { ok: true, name, image: image || null };
}
