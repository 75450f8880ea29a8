// The frame every signed-in page is shown in: the sidebar and the page area (each page's
// header carries the status buttons). Each time it is shown it starts the background
// loops, pushes the stored settings to the back end and reads the chat list.
import { useEffect } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router';
import { AppSidebar } from './app-sidebar';
import { ChatListProvider, useChatList } from './chat-list';
import { frameSlots } from './frame-slots';
import { pushSettings } from './settings';
import { SidebarProvider } from './sidebar-state';

function Frame() {
  const { refreshChats, markBootstrapped } = useChatList();
  const navigate = useNavigate();
  const location = useLocation();

  useEffect(() => {
    const stopIntake = frameSlots().startIntakePoller();
    const stopAutoSync = frameSlots().startAutoSyncPoller();
    let current = true;
    void (async () => {
      // The stored connection, company and a worker wake-up reach the back end, whatever it
      // held before. Failures here never block the frame.
      // The chat list does not wait for the push.
      void pushSettings().catch(() => {});
      await refreshChats().catch(() => {});
      if (current) markBootstrapped();
    })();
    return () => {
      current = false;
      stopIntake();
      stopAutoSync();
    };
  }, [refreshChats, markBootstrapped]);

  const deleteChat = async (id: string) => {
    const shown = location.pathname === `/chat/${id}`;
    try {
      await frameSlots().chats.deleteChat(id);
    } catch (failure) {
      console.error('[chat] could not delete the chat', failure);
      return;
    }
    const remaining = await refreshChats().catch(() => []);
    if (shown) navigate(remaining.length > 0 ? `/chat/${remaining[0]!.id}` : '/chat');
  };

  return (
    <div className="flex h-full bg-white text-slate-900">
      <AppSidebar onNewChat={() => navigate('/chat')} onDeleteChat={(id) => void deleteChat(id)} onOpenSettings={() => navigate('/settings')} />
      <main className="min-w-0 flex-1 overflow-y-auto">
        <Outlet />
      </main>
    </div>
  );
}

export function AppLayout() {
  return (
    <SidebarProvider>
      <ChatListProvider>
        <Frame />
      </ChatListProvider>
    </SidebarProvider>
  );
}
