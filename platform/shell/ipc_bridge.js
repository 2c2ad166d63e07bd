// The page's transport to the native shell, injected at document start into the main frame of the
// local page, before any page script runs. The per-process key lives only in this closure: it
// signs the calls this script posts, and the native side signs its answers and events with it, so
// a page script can neither forge an answer nor deliver an event.
(function () {
  'use strict'
  if (window.__QS_IPC__ || window.top !== window) return
  const handlers = window.webkit && window.webkit.messageHandlers
  const channel = handlers && handlers.qsIpc
  if (!channel) return

  // Captured now, so later page code cannot intercept a message on its way out (and read the key).
  const KEY = '__QS_IPC_KEY__'
  const post = channel.postMessage
  const apply = Reflect.apply
  const stringify = JSON.stringify
  const createObject = Object.create
  const freeze = Object.freeze
  const defineProperty = Object.defineProperty
  const PromiseCtor = Promise
  const ErrorCtor = Error
  const pending = new Map()
  const callbacks = new Map()
  const mapGet = Map.prototype.get
  const mapSet = Map.prototype.set
  const mapDelete = Map.prototype.delete
  let nextCall = 1
  let nextCallback = 1

  // This document's own name: an answer meant for an earlier document of the window is ignored.
  const DOC = (function () {
    const bytes = crypto.getRandomValues(new Uint8Array(16))
    let text = ''
    for (let i = 0; i < bytes.length; i++) text += (bytes[i] + 256).toString(16).slice(1)
    return text
  })()

  function fromNative(key, doc) {
    return key === KEY && doc === DOC
  }

  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      const id = nextCall++
      // A message without a prototype: an Object.prototype.toJSON of the page never sees it. The
      // key, the document and the id come first, so that a message whose arguments the native side
      // cannot read still tells it whom to answer.
      const message = createObject(null)
      message.key = KEY
      message.doc = DOC
      message.id = id
      message.command = String(command)
      message.args = args === undefined ? {} : args
      let text
      try {
        text = stringify(message)
      } catch (error) {
        reject(new ErrorCtor('the arguments of ' + command + ' cannot be sent: ' + error))
        return
      }
      apply(mapSet, pending, [id, { resolve: resolve, reject: reject }])
      try {
        apply(post, channel, [text])
      } catch (error) {
        apply(mapDelete, pending, [id])
        reject(new ErrorCtor('the native shell cannot be reached: ' + error))
      }
    })
  }

  function transformCallback(fn, once) {
    const id = nextCallback++
    apply(mapSet, callbacks, [id, { fn: fn, once: once === true }])
    return id
  }

  function unregisterCallback(id) {
    apply(mapDelete, callbacks, [id])
  }

  function resolveCall(key, doc, id, ok, value) {
    if (!fromNative(key, doc)) return
    const call = apply(mapGet, pending, [id])
    if (!call) return
    apply(mapDelete, pending, [id])
    if (ok) call.resolve(value)
    else call.reject(value)
  }

  function runCallback(key, doc, id, value) {
    if (!fromNative(key, doc)) return
    const entry = apply(mapGet, callbacks, [id])
    if (!entry) return
    if (entry.once) apply(mapDelete, callbacks, [id])
    entry.fn(value)
  }

  defineProperty(window, '__QS_IPC__', {
    value: freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      __resolve: resolveCall,
      __callback: runCallback,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  })

  // Native dialogs in place of the page's alert and confirm; confirm answers with a Promise.
  window.alert = function (message) {
    invoke('plugin:dialog|message', { message: String(message === undefined ? '' : message) }).catch(function () {})
  }
  window.confirm = function (message) {
    return invoke('plugin:dialog|confirm', { message: String(message === undefined ? '' : message) })
  }

  // A link that opens in a new window goes to the system's default handler instead.
  const OPENABLE = /^(https?:\/\/|mailto:|tel:)/
  window.addEventListener(
    'click',
    function (event) {
      const target = event.target
      if (!(target instanceof Element)) return
      const link = target.closest('a')
      if (!link || link.target !== '_blank' || !OPENABLE.test(link.href)) return
      event.preventDefault()
      invoke('plugin:opener|open_url', { url: link.href }).catch(function () {})
    },
    true,
  )
})()
