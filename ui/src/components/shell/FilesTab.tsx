import type { FileEntry } from "../../backend";
import { formatSize } from "../../lib/format";
import "./FilesTab.css";

/** The archive's files: path, kind and size, under a header that stays put. */
export function FilesTab({ files }: { files: FileEntry[] }) {
  return (
    <div className="files-tab">
      <table>
        <thead>
          <tr>
            <th>Path</th>
            <th>Type</th>
            <th>Size</th>
          </tr>
        </thead>
        <tbody>
          {files.map((f) => (
            <tr key={f.path}>
              <td className="files-tab__path">{f.path}</td>
              <td>{f.kind}</td>
              <td className="files-tab__size">{formatSize(f.size)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
