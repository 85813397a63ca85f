import './index.css';
import { startPage } from './start';

// Module evaluation stops with the rejection when the version or the settings cannot be read.
await startPage();
