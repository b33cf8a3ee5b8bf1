// The two options the host gives the wikilink pieces.
export interface WikilinkTitle {
  id: string;
  path: string;
  title: string;
}

export interface WikilinkOptions {
  getTitles: () => readonly WikilinkTitle[];
  onNavigate: (target: string) => void;
}
