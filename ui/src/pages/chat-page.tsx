// The assistant chat; its conversation and composer arrive with the chat feature. Until
// then it names the chat on screen.
import { useParams } from 'react-router';
import { useChatList } from '../frame/chat-list';
import { PageHeader } from '../frame/page-header';

export default function ChatPage() {
  const { chatId } = useParams();
  const { chats } = useChatList();
  const chat = chats.find((entry) => entry.id === chatId);
  return <PageHeader title={chat?.title ?? 'New chat'} />;
}
