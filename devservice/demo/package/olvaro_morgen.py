print("Guten Morgen! Das Olvaro-Demo ist gestartet.")
