import './frame/zod-config';
import './index.css';
import { startInterface } from './frame/start';

startInterface(document.getElementById('root')!);
