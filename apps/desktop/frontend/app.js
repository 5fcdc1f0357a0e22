// Entry module of the desktop interface. Each concern lives in its own module under app/; start-up ties them
// together once the document has loaded (module scripts run after parsing).
import { boot } from './app/boot.js';

boot();
