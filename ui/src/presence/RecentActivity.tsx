// Who edited the note last, from the registry's note metadata.
import { Avatar } from "../components/Avatar";
import { appServices, useApp } from "../store";
import { relativeTime } from "../components/relativeTime";
import { editedByLabel } from "../versions/labels";

export interface RecentActivityProps {
  notePath: string;
  now: number;
}

export function RecentActivity({ notePath, now }: RecentActivityProps) {
  const docId = appServices.sync.registry.getMapping(notePath)?.docId ?? null;
  const edit = useApp((s) => (docId ? s.noteLastEdited[docId] : undefined));
  if (!docId || !edit?.name || !Number.isFinite(edit.at)) return null;
  return (
    <div className="recent-activity">
      <div className="peer-roster-title">Recent activity</div>
      <div className="recent-activity-row" title={editedByLabel(edit.name, edit.at, now)}>
        <Avatar label={edit.name} />
        <span className="peer-name">{edit.name}</span>
        <span className="peer-status-text">edited {relativeTime(edit.at, now)}</span>
      </div>
    </div>
  );
}
