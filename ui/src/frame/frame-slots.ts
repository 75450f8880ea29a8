// The frame's slots: what the features show in it and start with it. The frame defines each
// slot and draws what the top of the interface registered (src/slots.tsx, before the first
// render); an empty slot draws nothing and starts nothing.
import type { ComponentType } from 'react';

// A chat as the sidebar's list shows it.
export interface ChatListEntry {
  id: string;
  title: string;
  company: string;
  createdAt: string;
  updatedAt: string;
}

// Where the chats are kept: listed newest first, deleted, exported as one record (null when
// the chat no longer exists).
export interface ChatListSource {
  listChats(): Promise<ChatListEntry[]>;
  deleteChat(id: string): Promise<void>;
  exportChat(id: string): Promise<unknown>;
}

export interface FrameSlots {
  // The sidebar's chat list.
  chats: ChatListSource;
  // The open tasks of a company for the "Tasks" badge; null when they cannot be counted.
  openTaskCount(company: string): Promise<number | null>;
  // The e-mail intake status line at the foot of the sidebar.
  IntakeStatusLine: ComponentType;
  // The background loops the frame runs while it is shown; each answers its stop.
  startIntakePoller(): () => void;
  startAutoSyncPoller(): () => void;
  // The rule-activity button beside the TallyPrime status button of every page header.
  RuleActivityButton: ComponentType;
}

const nothing = () => null;
const noLoop = () => () => {};

const slots: FrameSlots = {
  chats: { listChats: async () => [], deleteChat: async () => {}, exportChat: async () => null },
  openTaskCount: async () => null,
  IntakeStatusLine: nothing,
  startIntakePoller: noLoop,
  startAutoSyncPoller: noLoop,
  RuleActivityButton: nothing,
};

export function fillFrameSlots(filled: Partial<FrameSlots>): void {
  Object.assign(slots, filled);
}

export function frameSlots(): Readonly<FrameSlots> {
  return slots;
}
