import './frame/zod-config';
import './index.css';
import { startInterface } from './frame/start';

void startInterface(document.getElementById('root')!);
