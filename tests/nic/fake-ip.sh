#!/bin/sh
# Stands in for iproute2's "ip" in the page tests: answers the three read queries from the saved
# fixtures, logs every call, and fails every change (no interface is ever touched).
echo "$*" >> "$CV_FAKE_IP_LOG"
[ -n "$CV_FAKE_IP_SLEEP" ] && sleep "$CV_FAKE_IP_SLEEP"
case "$*" in
  "-d -j link") exec cat "$CV_FAKE_IP_FIXTURES/ip-link.json" ;;
  "-j addr") exec cat "$CV_FAKE_IP_FIXTURES/ip-addr.json" ;;
  "-j -4 route") exec cat "$CV_FAKE_IP_FIXTURES/ip-route.json" ;;
esac
echo "RTNETLINK answers: Operation not permitted" >&2
exit 2
