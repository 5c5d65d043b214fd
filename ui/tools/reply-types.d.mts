export interface ReplyTable {
  commands: { name: string; reply: unknown; [key: string]: unknown }[];
  events: { name: string; payload: unknown }[];
  records: { name: string; fields: { key: string; type: unknown; optional: boolean }[] }[];
}
export const REPLIES_FILE: string;
export function tablePath(): string;
export function renderReplyTypes(table: ReplyTable): string;
export function replyTypeProblems(table: ReplyTable, text: string): string[];
