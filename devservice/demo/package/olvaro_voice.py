print("Olvaro-Demo: die Sprachsteuerung würde jetzt zuhören.")
