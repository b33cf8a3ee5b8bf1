// The row glyphs: folders open and closed, HTML files and notes.
import { LineIcon } from "../components/LineIcon";

const Svg = ({ children }: { children: React.ReactNode }) => (
  <LineIcon size={16} strokeWidth={1.8}>
    {children}
  </LineIcon>
);

export const FolderClosed = () => (
  <Svg>
    <path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />
  </Svg>
);
export const FolderOpen = () => (
  <Svg>
    <path d="M3 7a2 2 0 0 1 2-2h4l2 2h6a2 2 0 0 1 2 2v1H7l-4 9z" />
    <path d="M7 10h14l-3 9H3z" />
  </Svg>
);
export const CodeFile = () => (
  <Svg>
    <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
    <path d="M10 12l-2 2 2 2M14 12l2 2-2 2" />
  </Svg>
);
export const NoteFile = () => (
  <Svg>
    <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
    <path d="M9 13h6M9 17h4" />
  </Svg>
);
export const MoreDots = () => (
  <Svg>
    <circle cx="5" cy="12" r="1" />
    <circle cx="12" cy="12" r="1" />
    <circle cx="19" cy="12" r="1" />
  </Svg>
);
