// The export card: the file an export wrote, what it holds and its first rows, with a button
// that shows the file in its folder; or the note of a closed save dialog.
import { byteSizeText, pathFileName, plural } from '../frame/text';
import type { ExportWritten } from './export-tool';
import { cardStates, registerResultCards } from './result-cards';
import { ReviewCardHeader, ReviewNote } from './tool-cards';

export function isWrittenExport(value: unknown): value is ExportWritten {
  const entry = value as Partial<ExportWritten> | null;
  return entry !== null && typeof entry === 'object' && typeof entry.path === 'string' && typeof entry.rowCount === 'number' && Array.isArray(entry.columns) && Array.isArray(entry.preview);
}

export function exportSubtitle(written: ExportWritten): string {
  const period = written.from && written.to ? ` · ${written.from} → ${written.to}` : '';
  return `${written.dataType}${period} · ${plural(written.rowCount, 'row', 'rows')} · ${byteSizeText(written.byteSize)}`;
}

export function ExportCard({ written }: { written: ExportWritten }) {
  return (
    <section className="rounded-lg border border-slate-200 bg-white" aria-label={`Export: ${pathFileName(written.path)}`} data-testid="export-card">
      <ReviewCardHeader title={pathFileName(written.path)} subtitle={exportSubtitle(written)} path={written.path} />
      <div className="flex flex-col gap-2 px-3 py-2">
        <p className="text-xs text-slate-600">Columns: {written.columns.join(', ')}</p>
        {written.preview.length > 0 && (
          <div className="overflow-x-auto">
            <table className="w-full text-left text-xs">
              <thead>
                <tr>
                  {written.columns.map((column, index) => (
                    <th key={index} className="border-b border-slate-200 px-2 py-1 font-medium whitespace-nowrap">
                      {column}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {written.preview.map((row, rowIndex) => (
                  <tr key={rowIndex}>
                    {written.columns.map((_, index) => (
                      <td key={index} className="border-b border-slate-100 px-2 py-1 whitespace-nowrap">
                        {Array.isArray(row) ? (row[index] ?? '') : ''}
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </div>
    </section>
  );
}

function ExportOutcomeCard({ outcome }: { outcome: unknown }) {
  if ((outcome as { cancelled?: unknown } | null)?.cancelled === true) return <ReviewNote>Export cancelled.</ReviewNote>;
  return isWrittenExport(outcome) ? <ExportCard written={outcome} /> : null;
}

registerResultCards({
  kind: 'exports',
  render: (entries, where) => cardStates(entries, where).map((state, index) => (state.kind === 'result' ? <ExportOutcomeCard key={index} outcome={state.result} /> : null)),
});
