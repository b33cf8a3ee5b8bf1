import { useMemo, useState } from "react";
import { avatarDataUrl } from "./avatarSvg";
import "./Avatar.css";

export interface AvatarProps {
  label: string;
  image?: string | null;
}

export function Avatar({ label, image }: AvatarProps) {
  // A load failure belongs to the address that failed; a new address is tried afresh.
  const [load, setLoad] = useState({ image, failed: false });
  if (load.image !== image) setLoad({ image, failed: false });
  const failed = load.image === image && load.failed;
  const generated = useMemo(() => avatarDataUrl(label || "?"), [label]);
  const useImage = Boolean(image) && !failed;

  return (
    <span className="avatar" aria-hidden="true">
      {useImage ? (
        <img
          key={image!}
          src={image!}
          alt=""
          referrerPolicy="no-referrer"
          onError={() => setLoad({ image, failed: true })}
        />
      ) : (
        <img key="generated" src={generated} alt="" />
      )}
    </span>
  );
}
