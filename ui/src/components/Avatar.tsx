import { useEffect, useMemo, useState } from "react";
import "./Avatar.css";

// The portrait generator is large and only needed once an avatar is shown:
// it loads on first use, apart from the start of the page.
type Generator = typeof import("./avatarSvg");
let generator: Generator | null = null;
let loading: Promise<Generator> | null = null;
const loadGenerator = () => (loading ??= import("./avatarSvg").then((m) => (generator = m)));

// The generated portrait of `label` once the generator is there (null before).
function useGenerated(label: string, wanted: boolean): string | null {
  const [ready, setReady] = useState(generator !== null);
  useEffect(() => {
    if (ready || !wanted) return;
    let live = true;
    void loadGenerator().then(() => live && setReady(true));
    return () => {
      live = false;
    };
  }, [ready, wanted]);
  return useMemo(() => (ready && generator ? generator.avatarDataUrl(label) : null), [ready, label]);
}

export interface AvatarProps {
  label: string;
  image?: string | null;
}

export function Avatar({ label, image }: AvatarProps) {
  // A load failure belongs to the address that failed; a new address is tried afresh.
  const [load, setLoad] = useState({ image, failed: false });
  if (load.image !== image) setLoad({ image, failed: false });
  const failed = load.image === image && load.failed;
  const useImage = Boolean(image) && !failed;
  const generated = useGenerated(label || "?", !useImage);

  // the circle has its size before the portrait arrives, so nothing moves then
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
      ) : generated !== null ? (
        <img key="generated" src={generated} alt="" />
      ) : null}
    </span>
  );
}
