import { flushSync } from 'react-dom'
import { createRoot } from 'react-dom/client'
import { App } from './App'
import './styles/index.css'

const root = document.getElementById('root')
if (root) {
  // No StrictMode: its doubled effects would start the installer download twice.
  // The first render is made at once, while the entry module runs, so the web view's first frame
  // already shows the page: left to the scheduler it lands after that frame, and the page waits
  // a whole further frame (hundreds of milliseconds on a fresh web process) for its first paint.
  const reactRoot = createRoot(root)
  flushSync(() => reactRoot.render(<App />))
}
