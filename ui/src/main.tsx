import { createRoot } from 'react-dom/client'
import { App } from './App'
import './styles/index.css'

const root = document.getElementById('root')
if (root) {
  // No StrictMode: its doubled effects would start the installer download twice.
  createRoot(root).render(<App />)
}
