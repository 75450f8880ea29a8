// The chat list shared by the frame's sidebar and the chat page.
import { createContext, type ReactNode, useCallback, useContext, useMemo, useState } from 'react';
import { type ChatListEntry, frameSlots } from './frame-slots';

export interface ChatListValue {
  chats: ChatListEntry[];
  // False until the frame's start step has ended.
  bootstrapped: boolean;
  refreshChats(): Promise<ChatListEntry[]>;
  markBootstrapped(): void;
}

const ChatListContext = createContext<ChatListValue | null>(null);

export function ChatListProvider({ children }: { children: ReactNode }) {
  const [chats, setChats] = useState<ChatListEntry[]>([]);
  const [bootstrapped, setBootstrapped] = useState(false);
  const refreshChats = useCallback(async () => {
    const list = await frameSlots().chats.listChats();
    setChats(list);
    return list;
  }, []);
  const markBootstrapped = useCallback(() => setBootstrapped(true), []);
  const value = useMemo(() => ({ chats, bootstrapped, refreshChats, markBootstrapped }), [chats, bootstrapped, refreshChats, markBootstrapped]);
  return <ChatListContext.Provider value={value}>{children}</ChatListContext.Provider>;
}

export function useChatList(): ChatListValue {
  const value = useContext(ChatListContext);
  if (!value) throw new Error('useChatList must be used within ChatListProvider');
  return value;
}
