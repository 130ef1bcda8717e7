# ini_value FILE SECTION KEY: the value of KEY in SECTION of an INI file, blanks and quotes trimmed.
ini_value() {
  awk -v sec="$2" -v key="$3" '
    /^[ \t]*\[/ { gsub(/[ \t\[\]]/, ""); in_sec = ($0 == sec); next }
    in_sec {
      line = $0; eq = index(line, "="); if (eq == 0) next
      k = substr(line, 1, eq - 1); v = substr(line, eq + 1)
      gsub(/^[ \t]+|[ \t\r]+$/, "", k); gsub(/^[ \t]+|[ \t\r]+$/, "", v)
      gsub(/^"|"$/, "", v)
      if (k == key) val = v
    }
    END { print val }' "$1"
}

# The settings file of the local run: the program directory's once it exists, the checkout's before.
app_ini() {
  local root=$1
  if [ -n "${TMR_APP_INI:-}" ]; then
    echo "$TMR_APP_INI"
  elif [ -f "$root/var/app/conf/app.ini" ]; then
    echo "$root/var/app/conf/app.ini"
  else
    echo "$root/conf/app.ini"
  fi
}
