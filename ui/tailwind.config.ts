import type { Config } from 'tailwindcss'
import { classCandidates, htmlClassCandidates } from './tailwind.content'

const TEXT_FACE = ['"Brand Text"', '"Open Sans"', 'Arial', 'sans-serif']

export default {
  content: {
    files: ['./index.html', './src/**/*.{ts,tsx}'],
    // Classes come only from the document's class attributes and the scripts'
    // string literals, never from comments or names (tailwind.content.ts).
    extract: {
      html: htmlClassCandidates,
      ts: (source: string) => classCandidates(source, 'ts'),
      tsx: (source: string) => classCandidates(source, 'tsx'),
    },
  },
  theme: {
    extend: {
      colors: {
        'quarro-background': '#231f20',
        'quarro-brand': '#376cf5',
        'quarro-neutral-secondary': '#313131',
        'quarro-neutral-tertiary-hover': '#252525',
        'quarro-border-swatch': '#ffffff3d',
        'quarro-border-warning': '#bf3202',
        'quarro-text-neutral': '#e5e5e5',
        'quarro-text-neutral-secondary': '#cfcfcf',
        'quarro-text-secondary': '#ffffffb3',
        'error-background': '#83303f',
        // Used only by the component classes of the style sheet.
        'quarro-button-hover': '#fcfcfc',
        'quarro-border-control': '#9b9b9d',
      },
      fontFamily: {
        sans: TEXT_FACE,
        heading: TEXT_FACE,
      },
      // The program's own type scale sets sizes only; line heights are inherited.
      fontSize: {
        'page-sm': '40px',
        subtitle: '24px',
        body: '18px',
        'body-md': '14px',
      },
      lineHeight: {
        body: '140%',
      },
    },
  },
  plugins: [],
} satisfies Config
