// The Parse PDF page; its content arrives with its own feature.
import { TitleOnlyPage } from '../frame/page-header';

export default function Page() {
  return <TitleOnlyPage title="Parse PDF" />;
}
