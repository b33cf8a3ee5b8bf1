// The "Connection" tab of the account settings.
import { useState } from "react";
import { useSignInStore } from "../auth/signInStore";
import { ConnectionGuide } from "./ConnectionGuide";
import { ConnectionStatusRow } from "./ConnectionStatusRow";
import { ServerAddressField } from "./ServerAddressField";
import type { GuideTopic } from "./topics";

export function ConnectionTab() {
  const serverUrl = useSignInStore((s) => s.serverUrl);
  const setServerUrl = useSignInStore((s) => s.setServerUrl);
  const [topic, setTopic] = useState<GuideTopic | null>(null);
  return (
    <div className="connection-tab">
      <ConnectionStatusRow />
      <ServerAddressField current={serverUrl} onCommit={setServerUrl} onOpenGuide={setTopic} />
      <button type="button" className="link-btn" onClick={() => setTopic("managed")}>
        Not sure what to put here? Read the connection guide
      </button>
      {topic && <ConnectionGuide initialTopic={topic} onClose={() => setTopic(null)} />}
    </div>
  );
}
